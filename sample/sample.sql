-- The sample database of the README: a small order book with views on
-- views, procedures, triggers, exceptions, constraints and indices.
create table customers (
  id integer not null,
  name varchar(40) not null,
  city varchar(30),
  constraint pk_customers primary key (id),
  constraint uq_customer_name unique (name)
);
create table orders (
  id integer not null,
  customer_id integer not null,
  amount numeric(9, 2) not null,
  status char(1) default 'N' not null,
  constraint pk_orders primary key (id),
  constraint fk_orders_customer foreign key (customer_id) references customers (id),
  constraint chk_amount check (amount >= 0)
);
create index idx_orders_status on orders (status);
create index idx_customers_city on customers (city);

insert into customers values (1, 'Acme', 'Oslo');
insert into customers values (2, 'Brick & Co', 'Bergen');
insert into customers values (3, 'Cobalt', 'Oslo');
insert into orders values (10, 1, 120.00, 'N');
insert into orders values (11, 1, 80.50, 'S');
insert into orders values (12, 2, 15.25, 'N');
insert into orders values (13, 3, 300.00, 'C');

create exception order_too_large 'An order may not exceed 10000';
create exception unknown_customer 'No such customer';

create view open_orders as
  select o.id, o.customer_id, o.amount from orders o where o.status = 'N';
create view open_orders_by_city as
  select c.city, sum(oo.amount) as total
  from open_orders oo join customers c on c.id = oo.customer_id
  group by c.city;

set term ^;
create trigger orders_bi for orders before insert as
begin
  if (new.amount > 10000) then exception order_too_large;
end^

create procedure open_total (city varchar(30)) returns (total numeric(9, 2)) as
begin
  select total from open_orders_by_city where city = :city into :total;
  suspend;
end^

create procedure check_customer (id integer) as
begin
  if (not exists(select * from customers where id = :id)) then
    exception unknown_customer;
end^

-- Two procedures that call each other.
create procedure ship_order (id integer, depth integer) as
begin
  depth = depth;
end^
create procedure ship_customer (customer_id integer, depth integer) as
  declare order_id integer;
begin
  if (depth < 2) then
    for select id from orders where customer_id = :customer_id and status = 'N'
        plan (orders index (idx_orders_status))
        into :order_id do
      execute procedure ship_order (order_id, depth + 1);
end^
alter procedure ship_order (id integer, depth integer) as
  declare customer_id integer;
begin
  update orders set status = 'S' where id = :id;
  select customer_id from orders where id = :id into :customer_id;
  if (depth < 2) then execute procedure ship_customer (customer_id, depth + 1);
end^
set term ;^
commit;
